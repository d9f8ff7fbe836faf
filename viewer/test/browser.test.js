module.exports={name:'browser',tests:[]};
